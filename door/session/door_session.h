#pragma once
// The record of the caller and the connection, filled at door start-up and read everywhere.

#include <cstdint>

#include "platform/pc/text.h"

/// The caller and the connection.
struct DoorSession {
    Text userName;
    Text firstName;
    Text statusMessage;
    Text userLocation;
    Text userPhone;
    bool ansiEnabled = true;
    int16_t securityLevel = 0;
    int32_t baudRate = 0;  // 0: a local session
    int16_t timeLimitMinutes = 60;
    Text configLine3;
    Text configLine4;
    int32_t lockedBaud = 0;  // 0: the port rate is not locked
    Text dropFileDir;
    bool statusLineEnabled = true;
    uint16_t videoSegment = 0xB800;
    int16_t comPort = 0;  // 1-4: COM1-COM4; anything else: no port
    uint16_t startHour = 0;
    uint16_t startMinute = 0;
    uint16_t startSecond = 0;
};

/// The one session of this run.
extern DoorSession doorSession;

/// Puts every field back to its load-time default (part of doorReset).
void doorSessionReset();
