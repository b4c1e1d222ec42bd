/*
 * Builds the download window as an OperationForm of kind Download, with its object name, caption
 * and fixed 680×520 size.
 */
#include "Mask_download.h"

namespace k32 {

TMask_Download_Form::TMask_Download_Form(MainWindowLock& lock, QWidget* mainWindow)
    : OperationForm(OperationKind::Download, "Mask_Download_Form", "Download in progress...", QSize(680, 520), lock,
                    mainWindow)
{
}

} // namespace k32
