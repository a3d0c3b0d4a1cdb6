/* Sets and reads back a channel's brightness: port 3, module 10. */
#include <Corvane.h>
#include <stdio.h>

int main(void) {
  int intensity = -1;
  if (!KQ_MVD_Light_Set_PortNum_Config(3)) return 2;
  KQ_MVD_Light_Slave_Connect(10);
  if (!KQ_MVD_Slave_ConnectSts()) return 3;
  if (!KQ_MVD_Light_Set_Intensity(10, 2, 200)) return 4;
  if (!KQ_MVD_Light_Get_Intensity(10, 2, &intensity)) return 5;
  KQ_MVD_Light_Disconnect();
  printf("CH2 intensity %d\n", intensity);
  return intensity == 200 ? 0 : 1;
}
