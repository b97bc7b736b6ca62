#pragma once

// Adds the colour and texture pickers and setters to the registry; idempotent.
void register_colours_types();
