#pragma once
// The pseudo-terminal that mtxsim serves the controller on.
//
// mtxsim keeps a descriptor of the slave side open for its whole life: when
// the program closes the line, the master side is then not hung up, and
// mtxsim can clear the exclusive mode that a crashed program left set
// (TIOCEXCL stays on the terminal while any descriptor holds it; only a
// privileged process could open it again).
#include "sim/LineTime.h"

#include <string>
#include <vector>
#include <sys/types.h>

namespace mtxsim {

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Opens a master and its slave, raw 8N2. False with error filled.
    bool Open(std::string& error);
    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Gives the slave device to a user (the program may run as another user
    // than mtxsim).
    bool GiveTo(uid_t owner, std::string& error);
    // Called when the program has closed the line: clears exclusive mode and
    // drops replies it never read, as the last close of a real port does.
    void ProgramClosed();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// The speed and stop bits the program set on the terminal (read from either
// side); speed 0 when they cannot be read.
LineFormat ReadLineFormat(int fd);

// PATH becomes a symbolic link to target. An existing link is replaced (in
// one step, by rename); anything else at PATH is refused.
bool CreateLink(const std::string& path, const std::string& target, std::string& error);
// Removes PATH only if it is still a link to target (another mtxsim may have
// taken it over).
void RemoveLinkIfOurs(const std::string& path, const std::string& target);

// The control channel: a FIFO made by mtxsim (mode 0600), read line by line.
class ControlFifo {
public:
    ControlFifo() = default;
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

    // A stale FIFO at path is replaced; anything else there is refused.
    bool Create(const std::string& path, std::string& error);
    int Descriptor() const { return readFd_; }
    // Reads what is there; complete lines are appended to lines. A line
    // longer than the limit is dropped and reported in errors.
    void ReadLines(std::vector<std::string>& lines, std::vector<std::string>& errors);
    // Removes the FIFO (only the one it made).
    void Remove();

private:
    std::string path_;
    int readFd_ = -1;
    int writeFd_ = -1;  // held so the reader never sees end of file
    ino_t inode_ = 0;
    dev_t device_ = 0;
    std::string partial_;
    bool discarding_ = false;
};

} // namespace mtxsim
