/* Sets and reads back a channel's brightness: port 3, module 10, through the
 * exports and then through a line. */
#include <Corvane.h>
#include <corvane/line.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  int intensity = -1;
  char port[4096];
  corvane_line *line = NULL;
  if (!KQ_MVD_Light_Set_PortNum_Config(3)) return 2;
  /* The result of this call is not used; the status call after it decides whether the module is
     there. */
  KQ_MVD_Light_Slave_Connect(10);
  if (!KQ_MVD_Slave_ConnectSts()) return 3;
  if (!KQ_MVD_Light_Set_Intensity(10, 2, 200)) return 4;
  if (!KQ_MVD_Light_Get_Intensity(10, 2, &intensity)) return 5;
  /* Gives up port 3 before the second half opens the same port by its path. */
  KQ_MVD_Light_Disconnect();
  printf("CH2 intensity %d\n", intensity);
  if (intensity != 200) return 1;

  snprintf(port, sizeof port, "%s/COM3", getenv("CORVANE_PORT_DIR"));
  if (corvane_line_open(port, 9600, &line) != CORVANE_OK) return 6;
  /* Channel and value both differ from the first half, so the 200 still held in intensity cannot
     pass for a good read of 120. */
  if (corvane_set_intensity(line, 10, 1, 120) != CORVANE_OK) return 7;
  if (corvane_get_intensity(line, 10, 1, &intensity) != CORVANE_OK) return 8;
  corvane_line_close(line);
  printf("CH1 intensity %d on a line\n", intensity);
  return intensity == 120 ? 0 : 1;
}
