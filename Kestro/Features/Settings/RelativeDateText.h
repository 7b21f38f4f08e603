#pragma once

#include <QString>

#include "KestroSupport/Date.h"

namespace kestro {

// `date` relative to `now` in the user's language with wide units, named where the language has a word ("yesterday").
QString relativeDateText(Date date, Date now);

} // namespace kestro
