/*
 * Deletes a file, first resetting its attributes to normal when it exists but cannot be read and
 * written.
 */
#include "common/force_delete.h"

#include "platform/files.h"

namespace files = platform::files;

void MakeFileWritable(const std::string& path) {
  if (files::Access(path, files::access::kReadWrite)) return;
  if (!files::Access(path, files::access::kExists)) return;
  auto status = files::GetStatus(path);
  // A missing status, or attributes that are already normal, leave nothing to clear.
  if (!status || status->attribute == files::attribute::kNormal) return;
  status->attribute = files::attribute::kNormal;
  // A failure here shows up as a failed delete below.
  (void)files::SetStatus(path, *status);
}

bool ForceDeleteFile(const std::string& path) {
  MakeFileWritable(path);
  return files::DeleteFile(path);
}
