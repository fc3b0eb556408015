// The application object: starts the toolkit, runs the main window modally
// and ends the program when it closes.
#pragma once

namespace velmora::app {

class CVelmoraApp {
 public:
  int Run(int argc, char** argv);
};

}  // namespace velmora::app
