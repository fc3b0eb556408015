#include "app/velmora_app.h"

int main(int argc, char** argv) {
  velmora::app::CVelmoraApp application;
  return application.Run(argc, argv);
}
