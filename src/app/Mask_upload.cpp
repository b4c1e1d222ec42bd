/*
 * Builds the upload window as an OperationForm of kind Upload, with its object name, caption and
 * fixed 560×420 size.
 */
#include "Mask_upload.h"

namespace k32 {

TMask_Upload_Form::TMask_Upload_Form(MainWindowLock& lock, QWidget* mainWindow)
    : OperationForm(OperationKind::Upload, "Mask_Upload_Form", "Upload in progress...", QSize(560, 420), lock,
                    mainWindow)
{
}

} // namespace k32
