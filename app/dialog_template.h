// Dialog template IDD_SETUPLOADER_DIALOG as data, for every window host to build from.
#pragma once

#include "platform/dialog_template.h"

// The template as the resources hold it: texts are the template's own, before localization.
const platform::DialogTemplate& SetupLoaderDialogTemplate();
