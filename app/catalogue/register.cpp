#include "app/catalogue/register.h"

#include "app/catalogue/FileDownloader.h"
#include "app/catalogue/ServerGet.h"
#include "app/catalogue/ServerPost.h"
#include "app/catalogue/Sync.h"
#include "engine/core/registry.h"
#include "engine/ui/graphic.h"

namespace sv::app {

void register_catalogue_types() {
  // The start screen's component; its status line comes with the screen.
  sv::register_component<Sync>("Sync");
  // One-shot workers, made by their factories; nothing of them is authored.
  sv::register_component<ServerGet>("ServerGet");
  sv::register_component<ServerPost>("ServerPost");
  sv::register_component<FileDownloader>("FileDownloader");
}

}  // namespace sv::app
