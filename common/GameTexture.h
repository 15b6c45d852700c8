// The bitmap texture a game texture name stands for, as the importers put it
// in a material slot.
#pragma once

class BitmapTex;

// A bitmap texture for the game texture `name` (its file is the name with
// ".dds"; the scene's writer finds the file), showing the file's alpha as
// mono. Null when the bitmap manager cannot read such a file.
BitmapTex* LoadGameTexture(const char* name);
