#pragma once

namespace kestro {

// Which titles a result report uses, whether it can offer a retry (extractions only) and whether it can show the
// output in the file manager (a test writes none).
enum class ResultReportKind { extract, create, batch, test };

} // namespace kestro
