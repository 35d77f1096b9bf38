#pragma once
// Stands in for the try scenarios until diagnostics are built: the echo try
// repeats what it gets, and the scenario tries say that they are not built
// yet. The issue that builds the try commands replaces this file whole.
#include <memory>
#include <string>

#include "brain/request.h"
#include "channel.h"
#include "live/view.h"

namespace sorvel {

class ControlState;
struct DoorState;

void try_echo_thread(Receiver<Request> requests, std::shared_ptr<ControlState> control, LiveLink live);
void try_scenario_thread(std::string name, std::shared_ptr<ControlState> control, LiveLink live);
void try_background_thread(std::shared_ptr<DoorState> door);

}  // namespace sorvel
