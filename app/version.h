#pragma once

// The one version string: --version prints it and the handheld package's
// port.json is written from it.
#define R5VK2_VERSION "1.1.0"
