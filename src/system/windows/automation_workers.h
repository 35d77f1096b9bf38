#pragma once
// The UI Automation worker threads, started with the app run: starting COM
// and the automation object takes long enough to use up the first query's
// limit when it waits for the first query.

namespace sorvel {

// Starts both workers (the point queries and the front window's controls)
// when they are not running yet; they then live as long as the process.
void start_automation_workers();

}  // namespace sorvel
