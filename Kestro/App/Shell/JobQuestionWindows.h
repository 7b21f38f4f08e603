#pragma once

namespace kestro {

class JobCoordinator;

// Answers the coordinator's questions with the program's windows: the password sheet, the conflict prompts, the
// result report, the error alert and the Trash confirmation.
void installJobQuestionWindows(JobCoordinator &jobs);

} // namespace kestro
