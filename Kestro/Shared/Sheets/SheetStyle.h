#pragma once

class QBoxLayout;
class QLabel;

namespace kestro {

// The look that every sheet shares: its margins and spacing, and the heading, secondary, caption and error texts,
// which often hold names and are always shown as plain text.
namespace SheetStyle {

inline constexpr int margin = 12;
inline constexpr int spacing = 6;
inline constexpr int groupSpacing = 18;
// The width of a sheet that asks a few questions; a sheet with more to say may be wider.
inline constexpr int width = 480;

void applyMargins(QBoxLayout *layout);
void makeTitle(QLabel *label);
void makeSecondary(QLabel *label);
void makeCaption(QLabel *label);
void makeDanger(QLabel *label);

} // namespace SheetStyle

} // namespace kestro
