#pragma once

#include <functional>

class AppController;
class QQmlApplicationEngine;

// Called once the scene has loaded and the controller is wired, before the
// event loop runs (tests use it to drive and close the window).
using StartedHook = std::function<void(QQmlApplicationEngine& engine, AppController& controller)>;

// The whole run: start-up, event loop, shutdown. Returns the exit code.
int runApplication(int argc, char** argv, const StartedHook& started = {});
