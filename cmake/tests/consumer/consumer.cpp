// The C++ side, including the two exports with C++ linkage.
#include <Corvane.h>

#include <cstdio>

int main() {
  int code = -1, mode = -1;
  if (!KQ_MVD_Light_Set_PortNum_Config(3)) return 2;
  if (!KQ_MVD_Light_Get_Baudrate(10, &code)) return 3;
  if (!KQ_MVD_Light_Get_CommMod(10, &mode)) return 4;
  KQ_MVD_Light_Disconnect();
  std::printf("line speed code %d, comm mode %d\n", code, mode);
  return code == 1 ? 0 : 1;
}
