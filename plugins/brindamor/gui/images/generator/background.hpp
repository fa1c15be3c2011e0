#pragma once
// The plug-in's background of one module strip, drawn with the widget kit's
// painter.

#include "src/gui/images/generator/art.hpp"

namespace brindamor::imagegen {

struct Fonts {
    vantrel::imagegen::Font regular;  // condensed regular
    vantrel::imagegen::Font medium;   // condensed medium
    vantrel::imagegen::Font bold;     // condensed bold
};

// "background": 1521 x 1285, RGB.
vantrel::imagegen::Image background_image(const Fonts& fonts);

}  // namespace brindamor::imagegen
