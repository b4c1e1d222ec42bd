#pragma once
// The NAND file requests of the simulated controller (NandStore.h): list,
// file information, free space, create, write block, read block, delete and
// erase all. The poll 'U' and the speed change 'p' of the NAND link are
// answered as the controller link's are (LinkCommands.cpp).
//
// The NAND link runs 8N1: a NAND file request that arrives on a line that is
// not 8N1 at the controller's own speed is not understood and gets no reply,
// nor does one to a board without a NAND flash.
namespace mtxsim {

class Controller;

void InstallNandCommands(Controller& controller);

} // namespace mtxsim
