#pragma once
// The upload window: one line per step of an upload.
#include "app/OperationForm.h"

namespace k32 {

class TMask_Upload_Form final : public OperationForm {
    Q_OBJECT
public:
    TMask_Upload_Form(MainWindowLock& lock, QWidget* mainWindow);
    const std::string& UploadLine() const { return Line(); }
};

} // namespace k32
