// J2534 (version 04.04) records, constants and entry-point types, as the
// logger and the virtual ECU use them. The standard's types are kept:
// unsigned long / long, which are 32 bits on Windows and 64 bits on 64-bit
// Linux, where the J2534 libraries are built with that layout.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define J2534_API __stdcall
#else
#define J2534_API
#endif

// Protocols
#define CAN 5UL

// Filter types
#define PASS_FILTER 1UL
#define BLOCK_FILTER 2UL
#define FLOW_CONTROL_FILTER 3UL

// Ioctl identifiers
#define GET_CONFIG 0x01UL
#define SET_CONFIG 0x02UL
#define READ_VBATT 0x03UL
#define CLEAR_TX_BUFFER 0x07UL
#define CLEAR_RX_BUFFER 0x08UL
#define CLEAR_PERIODIC_MSGS 0x09UL
#define CLEAR_MSG_FILTERS 0x0AUL

// Status codes
#define STATUS_NOERROR 0x00L
#define ERR_NOT_SUPPORTED 0x01L
#define ERR_INVALID_CHANNEL_ID 0x02L
#define ERR_INVALID_PROTOCOL_ID 0x03L
#define ERR_NULL_PARAMETER 0x04L
#define ERR_INVALID_IOCTL_VALUE 0x05L
#define ERR_INVALID_FLAGS 0x06L
#define ERR_FAILED 0x07L
#define ERR_DEVICE_NOT_CONNECTED 0x08L
#define ERR_TIMEOUT 0x09L
#define ERR_INVALID_MSG 0x0AL
#define ERR_INVALID_TIME_INTERVAL 0x0BL
#define ERR_EXCEEDED_LIMIT 0x0CL
#define ERR_INVALID_MSG_ID 0x0DL
#define ERR_DEVICE_IN_USE 0x0EL
#define ERR_INVALID_IOCTL_ID 0x0FL
#define ERR_BUFFER_EMPTY 0x10L
#define ERR_BUFFER_FULL 0x11L
#define ERR_BUFFER_OVERFLOW 0x12L
#define ERR_PIN_INVALID 0x13L
#define ERR_CHANNEL_IN_USE 0x14L
#define ERR_MSG_PROTOCOL_ID 0x15L
#define ERR_INVALID_FILTER_ID 0x16L
#define ERR_NO_FLOW_CONTROL 0x17L
#define ERR_NOT_UNIQUE 0x18L
#define ERR_INVALID_BAUDRATE 0x19L
#define ERR_INVALID_DEVICE_ID 0x1AL

#define PASSTHRU_DATA_SIZE 4128

// RxStatus bit of a record that reports a frame this side sent (a transmit
// echo or a transmit-done indication), not one that was received.
#define TX_MSG_TYPE 0x00000001UL

struct PASSTHRU_MSG {
    unsigned long ProtocolID;
    unsigned long RxStatus;
    unsigned long TxFlags;
    unsigned long Timestamp;
    unsigned long DataSize;
    unsigned long ExtraDataIndex;
    unsigned char Data[PASSTHRU_DATA_SIZE];
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PASSTHRU_MSG) == 4152, "the 32-bit Windows record is 4152 bytes");
#endif

typedef long(J2534_API *PTOPEN)(void *pName, unsigned long *pDeviceID);
typedef long(J2534_API *PTCLOSE)(unsigned long DeviceID);
typedef long(J2534_API *PTCONNECT)(unsigned long DeviceID, unsigned long ProtocolID,
                                   unsigned long Flags, unsigned long BaudRate,
                                   unsigned long *pChannelID);
typedef long(J2534_API *PTDISCONNECT)(unsigned long ChannelID);
typedef long(J2534_API *PTREADMSGS)(unsigned long ChannelID, PASSTHRU_MSG *pMsg,
                                    unsigned long *pNumMsgs, unsigned long Timeout);
typedef long(J2534_API *PTWRITEMSGS)(unsigned long ChannelID, PASSTHRU_MSG *pMsg,
                                     unsigned long *pNumMsgs, unsigned long Timeout);
typedef long(J2534_API *PTSTARTPERIODICMSG)(unsigned long ChannelID, PASSTHRU_MSG *pMsg,
                                            unsigned long *pMsgID, unsigned long TimeInterval);
typedef long(J2534_API *PTSTOPPERIODICMSG)(unsigned long ChannelID, unsigned long MsgID);
typedef long(J2534_API *PTSTARTMSGFILTER)(unsigned long ChannelID, unsigned long FilterType,
                                          PASSTHRU_MSG *pMaskMsg, PASSTHRU_MSG *pPatternMsg,
                                          PASSTHRU_MSG *pFlowControlMsg, unsigned long *pFilterID);
typedef long(J2534_API *PTSTOPMSGFILTER)(unsigned long ChannelID, unsigned long FilterID);
typedef long(J2534_API *PTSETPROGRAMMINGVOLTAGE)(unsigned long DeviceID, unsigned long PinNumber,
                                                 unsigned long Voltage);
typedef long(J2534_API *PTREADVERSION)(unsigned long DeviceID, char *pFirmwareVersion,
                                       char *pDllVersion, char *pApiVersion);
typedef long(J2534_API *PTGETLASTERROR)(char *pErrorDescription);
typedef long(J2534_API *PTIOCTL)(unsigned long ChannelID, unsigned long IoctlID, void *pInput,
                                 void *pOutput);
