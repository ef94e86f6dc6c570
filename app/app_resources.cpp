/*
 * Registers the program's embedded PNG images with the platform resource registry under their
 * resource ids, so the window layer can load each one by id.
 */
#include "app/app_resources.h"

#include "app/embedded_files.h"
#include "app/resource_ids.h"
#include "platform/resources.h"

void RegisterAppResources() {
  using platform::ResourceKind;
  // The application icon gets three images, one per size.
  platform::RegisterImageResource(
      IDR_MAINFRAME,
      {ResourceKind::Icon,
       {EmbeddedFile("icon128_16.png"), EmbeddedFile("icon128_32.png"), EmbeddedFile("icon128_48.png")}});
  platform::RegisterImageResource(IDI_ARROW_DARK, {ResourceKind::Icon, {EmbeddedFile("icon130.png")}});
  platform::RegisterImageResource(IDI_ARROW_LIT, {ResourceKind::Icon, {EmbeddedFile("icon8023.png")}});
  platform::RegisterImageResource(IDB_BANNER, {ResourceKind::Bitmap, {EmbeddedFile("bitmap177.png")}});
}
