// timers.h - second timers and keyboard polling for host communication.
//
// Sixteen timer slots serve the connection scripts and the layers above the
// line; a handle of 16 means "no slot" and always counts as expired. The
// keyboard functions read the keyboard descriptor (standard input unless set
// otherwise).
#ifndef RT_HOST_TIMERS_H
#define RT_HOST_TIMERS_H

#include <cstdint>

namespace rt {

constexpr uint16_t kTimerCount = 16;

// Takes the lowest free slot for `seconds` line seconds; *handle becomes its
// number, or 16 when all slots are in use.
void StartTimer(uint16_t seconds, uint16_t *handle);
void StopTimer(uint16_t handle);
// 1 when the timer expired (its slot is then freed) or the handle names no
// running timer; 0 while it runs.
int TimeOver(uint16_t handle);

// The keyboard's descriptor: standard input unless a program whose line is
// on standard input keeps the user's terminal elsewhere. While the line is
// open on the keyboard's descriptor no key is ever reported, so a cancel
// test never takes a character that belongs to the line.
void SetKeyboardDescriptor(int fd);

int kbhit();
int getch();
int KeyPressed();
uint16_t GetKey();
// 1 when a key was pressed and it was ESC (27).
int ESCPressed();
// Polls ESCPressed until it reports ESC or `seconds` line seconds passed.
int WaitNSecForESC(uint32_t seconds);
void DelKeyBuffer();

}  // namespace rt

#endif  // RT_HOST_TIMERS_H
