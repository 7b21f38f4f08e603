#pragma once

namespace kestro {

// Which titles a result report uses, and whether it can offer a retry (extractions only).
enum class ResultReportKind { extract, create, batch };

} // namespace kestro
