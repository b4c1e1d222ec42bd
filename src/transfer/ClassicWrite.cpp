// The classic write and the two machines built on it: the parameter write
// (main copy, backup copy, queue reset) and the log-project write.
#include "FlashWrites.h"

#include "link/LinkCommand.h"

namespace k32 {

// --- Classic write (jobs 1, 5, 12; each copy of a parameter write) ---

void FlashWrites::ClassicSetUp()
{
    // The report line tells the operator which path follows: a T-memory image is written without
    // an erase, and any other image erases its flash bank first.
    SendClassicEnable(classic_.Step, Settings.TMemoryImage ? " >>> writing T memory... " : " >>> erasing flash... ");
}

// Puts the machine whose step is passed at its enable step and starts the write from offset 0. It
// then sends the write-enable request and resets the bar to a range of 0..1. Both the classic
// write and the log-project write start this way.
void FlashWrites::SendClassicEnable(StepNumber& step, const char* line)
{
    // A single constant goes into either machine's step, so the two enable values must be equal
    // for each machine's switch to recognise it.
    static_assert(int{kClassicEnable} == int{kLogProjectEnable});
    step = kClassicEnable;
    classic_.SendPos = 0;
    classic_.NextPos = 0;
    Send(cmd::WriteEnable, 0, 0);
    Memo("");
    Report(line);
    BarRange(0, 1);
    BarTo(0);
}

// Advances the classic write by one reply per call and returns false while it waits. It returns
// true once the closing reply has come, or once the speed-back reply has come when a speed change
// was sent.
bool FlashWrites::ClassicStep()
{
    // A bank index past the bank table gives a start of 0 rather than reading outside the table.
    const uint32_t bankStart = Settings.BankIndex < info_.Banks.size() ? info_.Banks[Settings.BankIndex] : 0;
    switch (classic_.Step) {
    case kClassicEnable:
        if (!EnableGranted(reply::Enable))
            return false;
        // On the T-memory path the erase step is skipped. The first block goes straight to the
        // T-memory offset with its last argument false, where flash blocks pass true.
        if (Settings.TMemoryImage) {
            SendClassicBlock(cmd::TMemoryWrite, info_.TMemoryOffset, classic_.SendPos, false);
            BarStep();
            classic_.Step = kClassicBlocks;
        } else {
            Send(cmd::Erase, Settings.BankIndex, 0);
            classic_.Step = kClassicErase;
        }
        return false;
    case kClassicErase:
        // While Erased is false the step stays where it is, so later calls keep waiting for the
        // erase reply.
        if (Erased(profile_->EraseFailure)) {
            StartClassicWriting(bankStart);
            classic_.Step = kClassicBlocks;
        }
        return false;
    case kClassicBlocks:
        // BlockWritten is true only after the zero-length closing block is sent, so the closing
        // step then waits for the all-written reply.
        if (Take(reply::Write) && BlockWritten(bankStart, Settings.TMemoryImage))
            classic_.Step = kClassicClosing;
        return false;
    case kClassicClosing:
        if (!TakeAllWritten())
            return false;
        Report(" >>> OK <<< ");
        BarTo(0);
        // A parameter image written at 115200 (after its backup copy): back
        // to 28800.
        if (info_.BoardCode == '3' && channel_.LineSpeed() == 115200 && info_.TMemoryOffset != 0) {
            Send(cmd::SpeedChange, kSpeedCode28800, 0);
            classic_.Step = kClassicSpeedBack;
            return false;
        }
        return true;
    case kClassicSpeedBack:
        // Passing true lets the job complete even when the line speed could not be switched back.
        return SpeedBackStep(true);
    default:
        return false;
    }
}

// The bar gets one step per block plus 10. For example, a total of 65536 bytes in 1024-byte blocks
// gives a range of 0..74.
void FlashWrites::StartClassicWriting(uint32_t bankStart)
{
    BarToMaximum();
    Report(" >>> OK <<< ");
    Memo("");
    Report(" >>> writing flash... ");
    BarRange(0, static_cast<int>(ProgressTotal / WriteBlockSize() + 10));
    BarTo(0);
    SendClassicBlock(cmd::WriteBlock, bankStart, classic_.SendPos, true);
    BarStep();
}

bool FlashWrites::BlockWritten(uint32_t bankStart, bool tMemory)
{
    // A failed block clears the T-memory settings before the upload fails, so a later set-up
    // erases flash instead of writing T memory.
    if (Status() == status::Failed) {
        Settings.TMemoryImage = false;
        Settings.TMemoryType = 0;
        FailUpload(profile_->WriteFailure);
        return false;
    }
    if (Status() != status::Done)
        return false;
    // p is the offset where the next block would start; while it is below the image length,
    // another block follows.
    const uint32_t p = classic_.NextPos;
    if (p < image_.ImageLength) {
        if (tMemory)
            SendClassicBlock(cmd::TMemoryWrite, info_.TMemoryOffset, p, false);
        else
            SendClassicBlock(cmd::WriteBlock, bankStart, p, true);
        BarStep();
        return false;
    }
    // Everything written: the closing block of length 0.
    BarStep();
    // SendPos records the end of the image, where the closing block is addressed.
    classic_.SendPos = p;
    if (tMemory)
        SendAt(cmd::TMemoryWrite, p + info_.TMemoryOffset, 0, nullptr, 0);
    else
        SendAt(cmd::WriteBlock, bankStart + p, 0, nullptr, 0);
    BarToMaximum();
    return true;
}

// Waits for a speed-change reply with a switched or refused status, ignoring any other status.
// Once one of the two arrives, it returns completeOnFailure whatever the outcome.
bool FlashWrites::SpeedBackStep(bool completeOnFailure)
{
    if (!Take(cmd::SpeedChange))
        return false;
    const uint8_t status = Status();
    if (status != status::SpeedSwitched && status != status::SpeedRefused)
        return false;
    // The image is written; a port that cannot follow (or a controller that
    // refuses) leaves the operator a line, and the job completes.
    if (status != status::SpeedSwitched || !channel_.FollowSpeedChange())
        Report(" Please Reset Mtx and Kastrel ");
    return completeOnFailure;
}

// --- Parameter write (jobs 6, 10) ---

void FlashWrites::ParameterSetUp()
{
    parameter_.Step = kParameterMainCopy;
    // On a dual-bank layout the parameter banks move up by one. For example, main bank 2 becomes
    // bank 3.
    const uint32_t shift = (info_.LayoutFlagA || info_.LayoutFlagB) ? 1 : 0;
    // A T-memory image leaves the bank index as it is, because its blocks are addressed by the
    // T-memory offset.
    if (!Settings.TMemoryImage)
        Settings.BankIndex = info_.Map.ParamMainBank + shift;
    Memo("");
    Report(" >>> Parameters Uploading - MAIN COPY <<< ");
    ClassicSetUp();
}

// Runs the classic machine twice, once for the main copy and once for the backup copy, and then
// runs the queue reset. It returns true only when the last stage finishes.
bool FlashWrites::ParameterStep()
{
    const uint32_t shift = (info_.LayoutFlagA || info_.LayoutFlagB) ? 1 : 0;
    switch (parameter_.Step) {
    case kParameterMainCopy:
        // The offset is set on every call, before ClassicStep reads it. The main copy goes to
        // T-memory offset 0 and the backup copy to 0x4000.
        info_.TMemoryOffset = 0;
        if (ClassicStep()) {
            parameter_.Step = kParameterBackupCopy;
            if (!Settings.TMemoryImage)
                Settings.BankIndex = info_.Map.ParamBackupBank + shift;
            Memo("");
            Report(" >>> Parameters Uploading - BACKUP COPY <<< ");
            ClassicSetUp();
        }
        return false;
    case kParameterBackupCopy:
        info_.TMemoryOffset = 0x4000;
        if (ClassicStep()) {
            parameter_.Step = kParameterQueueReset;
            Memo("");
            Report(profile_->QueuePassLine);
            // When the queue reset is not started here, the next call takes the skip branch below
            // and the job ends.
            if (!Settings.TMemoryImage || profile_->QueueAfterTMemory)
                QueueResetStart();
        }
        return false;
    case kParameterQueueReset:
        // The skip clears the T-memory flag, so the next write starts as a flash write.
        if (Settings.TMemoryImage && !profile_->QueueAfterTMemory) {
            Settings.TMemoryImage = false;
            return true;
        }
        return QueueResetStep();
    default:
        return false;
    }
}

void FlashWrites::QueueResetStart()
{
    const bool flag = info_.LayoutFlagA || info_.LayoutFlagB;
    // The queue bank comes from the bank map plus the dual-bank shift when the profile says so.
    // Otherwise it is a fixed bank: 3, or 4 on a dual-bank layout.
    parameter_.QueueBank = profile_->QueueInBankMap ? info_.Map.ParamQueueBank + (flag ? 1 : 0) : (flag ? 4 : 3);
    parameter_.QueueStep = kQueueEnable;
    Send(cmd::WriteEnable, 0, 0);
}

bool FlashWrites::QueueResetStep()
{
    const bool flag = info_.LayoutFlagA || info_.LayoutFlagB;
    switch (parameter_.QueueStep) {
    case kQueueEnable:
        if (!EnableGranted(reply::Enable))
            return false;
        // Only a dual-bank layout without a mapped queue bank walks several banks. Every other
        // case erases the single queue bank.
        parameter_.QueueStep = flag && !profile_->QueueInBankMap ? kQueueEraseBanks : kQueueErase;
        Send(cmd::Erase, parameter_.QueueBank, 0);
        return false;
    case kQueueErase:
    case kQueueEraseBanks:
        if (!Erased(profile_->EraseFailure))
            return false;
        // The bank is incremented before the compare, so bank 7 is the last one erased and the
        // loop stops when the count reaches 8.
        if (parameter_.QueueStep == kQueueEraseBanks && ++parameter_.QueueBank != 8) {
            // Banks 4 to 7 are erased in turn.
            Send(cmd::Erase, parameter_.QueueBank, 0);
            return false;
        }
        parameter_.QueueStep = kQueueClosing;
        // Only a queue reset after a T-memory image is closed in T memory.
        if (Settings.TMemoryImage)
            SendAt(cmd::TMemoryWrite, 0, 0, nullptr, 0);
        else
            SendAt(cmd::WriteBlock, info_.Banks[parameter_.QueueBank], 0, nullptr, 0);
        return false;
    case kQueueClosing:
        // Returns true once a Write reply with an all-written or queue-reset status is taken, or a
        // queue-reset reply of its own.
        return TakeIf([](const LinkReply& r) {
            return (r.Command() == reply::Write &&
                    (r.Status() == status::AllWritten || r.Status() == reply::QueueReset)) ||
                   r.Command() == reply::QueueReset;
        });
    default:
        return false;
    }
}

// --- Log-project write (job 13) ---

void FlashWrites::LogProjectSetUp()
{
    SendClassicEnable(logProject_.Step, " >>> erasing flash... ");
}

bool FlashWrites::LogProjectStep()
{
    // The log project takes its one bank of the bank map: it is erased twice
    // over, as the controller expects two erase requests, and then written.
    const uint32_t bank = info_.Map.LogProjectBank;
    switch (logProject_.Step) {
    case kLogProjectEnable:
        if (!EnableGranted(reply::Enable))
            return false;
        // The bank index is set from the bank map before each erase and keeps that value for the
        // block addresses that follow.
        Settings.BankIndex = bank;
        Send(cmd::Erase, Settings.BankIndex, 0);
        logProject_.Step = kLogProjectFirstErase;
        return false;
    case kLogProjectFirstErase:
        if (!Erased(" >>>>>  ERROR  >>>>>  ERASE FAILURE"))
            return false;
        Settings.BankIndex = bank;
        Send(cmd::Erase, Settings.BankIndex, 0);
        logProject_.Step = kLogProjectErase;
        return false;
    case kLogProjectErase:
        if (Erased(" >>>>>  ERROR  >>>>>  ERASE FAILURE")) {
            StartClassicWriting(info_.Banks[Settings.BankIndex]);
            logProject_.Step = kLogProjectBlocks;
        }
        return false;
    case kLogProjectBlocks:
        // Log-project blocks are always written to flash, never to T memory.
        if (Take(reply::Write) && BlockWritten(info_.Banks[Settings.BankIndex], false))
            logProject_.Step = kLogProjectClosing;
        return false;
    case kLogProjectClosing:
        // Unlike the classic write, there is no speed-back step here, so the job ends with the
        // all-written reply.
        if (!TakeAllWritten())
            return false;
        Report(" >>> OK <<< ");
        BarTo(0);
        return true;
    default:
        return false;
    }
}

} // namespace k32
