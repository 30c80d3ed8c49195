// The files of the WebAssembly build: held in memory by name, put in and taken out by the front end.
//
// A page has no file system: the front end puts the bytes of the user's file
// under a name, the text layer opens, reads, writes and cuts it like any
// file, and the front end takes the bytes of a result file out again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textio::platform {

// Makes `name` a file holding `bytes`, replacing one of that name; a handle
// open on the old file keeps the old bytes.
void putMemoryFile(std::string_view name, std::string_view bytes);

// The bytes of the named file, or false when there is none.
bool memoryFileBytes(std::string_view name, std::string& bytes);

// Forgets the named file (a handle open on it keeps its bytes).
void forgetMemoryFile(std::string_view name);

}  // namespace textio::platform
