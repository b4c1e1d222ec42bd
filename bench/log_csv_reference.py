#!/usr/bin/env python3
"""A plain reference decoder of log data into CSV text, for the benchmark.

Written straight from the rules of the formats, without any care for speed:
it reads the public-variables file and the log data file, walks the data
position by position as the program's scanner does, and writes the CSV text
of the chosen layout.

    log_csv_reference.py PVT BIN CSV LOGNAME IDSTO standard|sorted
"""
import datetime
import sys


def word(b, p):
    return (b[p] << 8) | b[p + 1]


def dword(b, p):
    return (word(b, p) << 16) | word(b, p + 2)


GROUP_TYPES = [0x0000, 0x8000, 0x4000, 0xC000, 0x2000, 0xA000, 0x6000, 0xE000]


def read_descriptions(path):
    b = open(path, 'rb').read()
    assert b[:4] == b'VARP'
    counts = [word(b, 58 + 6 * g) for g in range(8)]
    table = dword(b, 54)
    block = dword(b, table + 4)
    names = {}
    entry = block
    for g in range(8):
        for k in range(1, counts[g] + 1):
            length, offset = word(b, entry), dword(b, entry + 2)
            text = b[offset:offset + length].split(b'\0')[0]
            names[GROUP_TYPES[g] | k] = text
            entry += 6
    return names


def name_cell(names, code):
    text = names.get(code, b'') if code & 0x1FFF else b''
    return text if text else b'VARIABLE NOT IN PVT-file'


def value_text(code, v):
    t = code & 0xE000
    if t in (0x0000, 0x8000):       # one decimal
        sign = ''
        if t == 0x0000 and v > 0x7FFF:
            sign, v = '-', 0x10000 - v
        return '%s%02d.%d' % (sign, v // 10, v % 10)
    if t in (0x4000, 0xC000):       # integer
        sign = ''
        if t == 0x4000 and v > 0x7FFF:
            sign, v = '-', 0x10000 - v
        return '%s%02d' % (sign, v)
    if t == 0x2000:                 # digit
        return '%d' % v
    return ''


EPOCH = datetime.datetime(1970, 1, 1)


def civil(seconds):
    t = EPOCH + datetime.timedelta(seconds=seconds)
    return t.year, t.month, t.day, t.hour, t.minute, t.second


def date_time(t, sep):
    y, mo, d, h, mi, s = civil(t)
    return '%02d/%02d/%02d%s%02d:%02d:%02d' % (y, mo, d, sep, h, mi, s)


def status_word(v):
    return 'enabled' if v == 0 else 'disabled' if v == 2 else ','


def stop_text(v):
    return ',LOG DISABLED by STOP VARIABLE' if v == 2 else ',LOG  ENABLED by STOP VARIABLE' if v == 0 else ''


def is_record(b, p):
    size = len(b)
    if size - p < 10:
        return False
    length = word(b, p)
    if length < 10 or length >= 0xFFF4 or length % 2 or p + length > size:
        return False
    if word(b, p + length - 2) != length:
        return False
    total = (length >> 8) + (length & 0xFF) + sum(b[p:p + length - 4])
    return total & 0xFFFF == word(b, p + length - 4)


def kind_of(idsto):
    low = idsto & 0xFF
    if low < 32 or 64 <= low < 96:
        return 'event'
    if low < 128:
        return 'frequency'
    return 'other'


def convert(names, b, log_name, idsto, sorted_layout):
    out = [b',Log Name : ,', log_name.encode('latin-1'), b'\r\n\r\n']
    w = lambda s: out.append(s.encode('latin-1') if isinstance(s, str) else s)
    pending = [True]
    kind = kind_of(idsto)
    size = len(b)
    p = 0
    while p <= size:
        if size - p < 8:
            p += 1
            continue
        first, a, c, d = word(b, p), word(b, p + 2), word(b, p + 4), word(b, p + 6)
        if first == 0xFFFF and a == c == d == 0xFFFF:
            break
        if first in (0, 2, 0xFFFF) or not is_record(b, p):
            p += 1
            continue
        length = word(b, p)
        t = dword(b, p + 2)
        end = p + length - 4                 # the check word
        q = p + 6
        events = []
        if kind == 'event':
            if q + 8 <= end and word(b, q) == 0 and word(b, q + 4) == 0 and word(b, q + 2) == word(b, q + 6):
                w('\r\n,,,' + date_time(t, ' ') + stop_text(word(b, q + 2)))
                p += length
                continue
            while q + 8 <= end and word(b, q) == word(b, q + 4):
                events.append((word(b, q), word(b, q + 2), word(b, q + 6)))
                q += 8
        variables = []
        if kind != 'other':
            while q + 4 <= end:
                variables.append((word(b, q), word(b, q + 2)))
                q += 4
        freq_status = len(variables) >= 2 and variables[0][0] == variables[1][0]

        if pending[0]:
            w('\r\n\r\n')
        if not sorted_layout:
            stamp = date_time(t, ',') + ','
            w(stamp)

            def variable_lines():
                for code, v in variables:
                    if code == 0:
                        w('LOG STATUS,' + status_word(v))
                        return
                    w('\r\n,,')
                    w(name_cell(names, code))
                    w(',' + value_text(code, v))

            if kind == 'event':
                for i, (code, final, initial) in enumerate(reversed(events)):
                    if i:
                        w('\r\n\r\n' + stamp)
                    if code == 0:
                        w('LOG STATUS,' + status_word(final))
                    else:
                        w(name_cell(names, code))
                        w(',')
                        if value_text(code, 0):
                            w(value_text(code, final) + ' (' + value_text(code, initial) + ')')
                    variable_lines()
                if not events:
                    variable_lines()
            elif kind == 'frequency':
                variable_lines()
        else:
            if pending[0]:
                pending[0] = False
                w('EVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,')
                for code, v in variables:
                    if code == 0:
                        pending[0] = True
                        w(status_word(v))
                        break
                    if kind == 'frequency' and freq_status:
                        pending[0] = True
                        w('\r\n')
                        break
                    w(name_cell(names, code))
                    w(',')
            w('\r\n')

            def values():
                w(date_time(t, ' '))
                if freq_status:
                    return
                for code, v in variables:
                    w(',')
                    if code == 0:
                        return
                    w(value_text(code, v))

            if kind == 'event':
                for i, (code, final, initial) in enumerate(reversed(events)):
                    if i:
                        w('\r\n')
                    w(name_cell(names, code))
                    w(',')
                    if value_text(code, 0):
                        w(value_text(code, final) + ',' + value_text(code, initial))
                    else:
                        w(',')
                    w(',')
                    values()
                if not events:
                    w(',,,')
                    values()
            elif kind == 'frequency':
                if freq_status:
                    code, x = variables[0]
                    y = variables[1][1]
                    if code:
                        w('\r\n')
                        w(name_cell(names, code))
                        w(',' + value_text(code, x) + ',' + value_text(code, y) + ',' + date_time(t, ' '))
                    else:
                        w(',,,' + date_time(t, ' ') + stop_text(x))
                else:
                    w(',,,')
                    values()
        p += length
    return b''.join(out)


def main():
    pvt, binary, csv, log_name, idsto, layout = sys.argv[1:7]
    names = read_descriptions(pvt)
    data = open(binary, 'rb').read()
    open(csv, 'wb').write(convert(names, data, log_name, int(idsto), layout == 'sorted'))


if __name__ == '__main__':
    main()
