#pragma once

namespace push {
// Registers the wizard's own pictures (header pictures, browse glyph) and the
// shared library's; safe to call more than once.
void initResources();
} // namespace push
