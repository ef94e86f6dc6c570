// Deleting a file the user or the program is done with, whatever attributes it carries.
#pragma once

#include <string>

// Clears a read-only attribute when the file cannot be read and written as it is.
void MakeFileWritable(const std::string& path);
// MakeFileWritable, then delete; true when the file was deleted.
bool ForceDeleteFile(const std::string& path);
