#pragma once

namespace kestro {

// How the user ended a result report.
enum class ResultReportChoice { done, retryFailed, showInFinder };

} // namespace kestro
