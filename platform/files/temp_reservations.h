// Names reserved by files::GetTempFileName, and which program file each one stands for.
// Internal to the files layer: the namer adds them, NewExecutableFile claims them, deleting or
// moving the claimed file away releases them.
#pragma once

#include <string>

namespace platform::temp_reservations {

void Add(const std::string& reservation);
// The reservation made for `path`'s name under another extension; it is no longer free for
// another claim. Empty when there is none.
[[nodiscard]] std::string Claim(const std::string& path);
// `path` is finished; its reservation stays until Release(path).
void Keep(const std::string& path, const std::string& reservation);
// Removes the reservation kept for `path`, if any.
void Release(const std::string& path);

// Removes a reservation's file (nothing for an empty name): each back end's own.
void RemoveFile(const std::string& reservation);

}  // namespace platform::temp_reservations
