// The method table: every name the page may call, each with its function. The methods live in
// one file per group; this table is the only place that names them all.
#pragma once

#include <string_view>

#include "bridge/app.h"

namespace qel::bridge {

using Method = MethodResult (*)(App& app, std::string_view params);

// The method with exactly this name (letter case matters), or nullptr.
Method FindMethod(std::string_view name);

}  // namespace qel::bridge
