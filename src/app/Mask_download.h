#pragma once
// The download window: one line per step of a download; larger than the
// upload window. DownloadAreaTag and DownloadAreaSize describe the area read.
#include "app/OperationForm.h"

namespace k32 {

class TMask_Download_Form final : public OperationForm {
    Q_OBJECT
public:
    TMask_Download_Form(MainWindowLock& lock, QWidget* mainWindow);
    const std::string& DownloadLine() const { return Line(); }
};

} // namespace k32
