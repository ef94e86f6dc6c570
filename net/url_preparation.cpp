/*
 * Turns mirror-list URLs into request URLs by unescaping "!_" in a single scan.
 */
#include "net/url_preparation.h"

std::string PrepareUrl(const std::string& strUrl) {
  std::string strPrepared;
  strPrepared.reserve(strUrl.size());
  for (std::size_t i = 0; i < strUrl.size();) {
    if (strUrl.compare(i, 2, "!_") == 0) {
      strPrepared += '_';
      // Both characters are skipped, so the emitted "_" is not scanned again.
      i += 2;
    } else {
      strPrepared += strUrl[i++];
    }
  }
  return strPrepared;
}
