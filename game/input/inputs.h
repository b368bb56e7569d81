// Registration of the input components (joystick, steering, drag and swipe) and the in-level
// widgets, with their template fields.
#pragma once

// Registers every input and widget component type for templates (idempotent).
void RegisterInputsAndWidgets();
