#pragma once
// Handlers of the log transfers: 'K' (the public variables), 'L' (the log
// project) and 'M' (the data of one log), from the log areas of flash 2 and
// flash 3 (LogArea.h).
namespace mtxsim {

class Controller;

void InstallLogCommands(Controller& controller);

} // namespace mtxsim
