// The C++ side: the two exports with C++ linkage, and a line through its
// C++ layer.
#include <Corvane.h>

#include <corvane/line.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  int code = -1, mode = -1;
  if (!KQ_MVD_Light_Set_PortNum_Config(3)) return 2;
  if (!KQ_MVD_Light_Get_Baudrate(10, &code)) return 3;
  if (!KQ_MVD_Light_Get_CommMod(10, &mode)) return 4;
  KQ_MVD_Light_Disconnect();
  std::printf("line speed code %d, comm mode %d\n", code, mode);
  if (code != 1) return 1;
  try {
    corvane::Line line(std::string(std::getenv("CORVANE_PORT_DIR")) + "/COM3");
    line.set_trigger_delay(10, 0, 1500);
    std::printf("CH0 trigger delay %d us on a line\n", line.trigger_delay(10, 0));
    return line.trigger_delay(10, 0) == 1500 ? 0 : 1;
  } catch (const corvane::Error& e) {
    std::printf("line: %s\n", e.what());
    return 5;
  }
}
