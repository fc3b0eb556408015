// The program's icon, drawn at run time so the project carries no image file.
#pragma once

#include <QIcon>

namespace velmora {

QIcon AppIcon();

}  // namespace velmora
