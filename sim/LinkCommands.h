#pragma once
// Handlers of the link commands: polls, password, restore requests and the
// speed change.
namespace mtxsim {

class Controller;

void InstallLinkCommands(Controller& controller);

} // namespace mtxsim
