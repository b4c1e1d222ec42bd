#pragma once
// The main window with the windows of a modem call as the program joins
// them: headless upload and download windows, the connect dialog (its
// settings from the program folder's Kastrel32.cfg, its keys in keys/) and
// the remote link window; mtxsim processes serve the serial line and the
// modem (see ProcessWindowRig). The test writes Kastrel32.cfg and starts
// its simulators first, and ends the program in its TearDown.
#include "app/Macchina_Remoto_KS.h"
#include "app/Principale.h"
#include "app/Remoto_Connect.h"
#include "common/MainWindowRig.h"
#include "transfer/HeadlessOperationWindow.h"

#include <memory>
#include <string>

namespace k32::test {

struct CallWindowRig : ProcessWindowRig {
    void MakeCallWindows()
    {
        window = MakeWindow();
        window->SetSharedWindows(nullptr, &upload, &download);
        dialog = std::make_unique<TForm_Remoto_Connect>(window->Lock(), IniFile(home / "Kastrel32.cfg"), messages,
                                                        home / "keys");
        remote = std::make_unique<TForm_Remoto_KS>(*window, clock);
        window->SetRemoteWindows(dialog.get(), remote.get());
    }

    std::string Panel0() const { return window->StatusPanels[0]->text().toStdString(); }
    bool NandTabShown() const
    {
        return window->PageControl2->isTabVisible(window->PageControl2->indexOf(window->TNand_flash));
    }

    HeadlessOperationWindow upload{OperationKind::Upload};
    HeadlessOperationWindow download{OperationKind::Download};
    std::unique_ptr<TForm_Principale> window;
    std::unique_ptr<TForm_Remoto_Connect> dialog;
    std::unique_ptr<TForm_Remoto_KS> remote;
};

} // namespace k32::test
