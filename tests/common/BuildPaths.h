#pragma once
// Where this build stands: the build folder, the folder of its programs and
// libraries (build/bin) and the source folder. The build writes them into one source
// file of its own (BuildPaths.cpp.in), so that no other test file names a
// folder and each compiles the same in any clone (and the compiler cache
// finds it).
namespace k32::test {

const char* BuildDir();
const char* BuildBinDir();
const char* SourceDir();

} // namespace k32::test
