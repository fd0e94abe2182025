// POST /api/v1/presets/{name}/check: reads the listed screens now and tells,
// per screen, whether it holds the preset's settings. Nothing is written.
#pragma once

#include "api/link.h"
#include "api/reading.h"
#include "device/layouts.h"
#include "http/router.h"
#include "store/presets.h"

#include <cstddef>
#include <memory>

namespace corvane::api {

// The most screens one check may list.
inline constexpr std::size_t kCheckTargetsMax = 256;
// Monitors read at once; the screens of one monitor are read one after the other.
inline constexpr std::size_t kCheckMonitorsAtOnce = 16;

// Takes the rest of the path below /api/v1/presets/ ("NAME/check", NAME
// percent-encoded). The body: {"targets":[{"identity":"10.0.0.3","screen":1},...]}.
// Only the preset's fields that the screen routes offer are compared; the
// answer lists the others as "notCompared".
http::ParamHandler CheckPresetHandler(std::shared_ptr<Link> link, const device::Layouts& layouts,
                                      std::shared_ptr<store::PresetStore> presets, ScreenTiming timing = {});

}  // namespace corvane::api
