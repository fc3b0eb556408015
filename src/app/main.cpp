/*
 * Hands the command line to VelmoraApp and returns Run's result as the exit code.
 */
#include "app/velmora_app.h"

int main(int argc, char** argv) {
  velmora::app::VelmoraApp application;
  return application.Run(argc, argv);
}
