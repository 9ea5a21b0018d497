#pragma once

// The window's own QML types (module Marovex.Window, and the dive profile's chart as Marovex.Profile),
// registered once before any scene of the window is loaded.
void registerWindowTypes();
