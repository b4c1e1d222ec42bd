#pragma once
// Handlers of the reads: memory ('A'), P memory ('B') and the hardware
// record ('a').
namespace mtxsim {

class Controller;

void InstallReadCommands(Controller& controller);

} // namespace mtxsim
