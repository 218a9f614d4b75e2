/* twainproto.h - the part of the TWAIN protocol that TEVRA's adapter and its
   simulated data source speak: types, structures, and the triplet, container,
   capability and condition values they use.  Values are those the TWAIN
   standard defines; names follow the standard so its documentation applies.

   Structures are packed to 2 bytes, as every Windows TWAIN manager and source
   lays them out.  Plain C; usable from C and C++. */
#ifndef TWAINPROTO_H
#define TWAINPROTO_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- basic types --------------------------------------------------------- */
typedef char           TW_INT8;
typedef short          TW_INT16;
typedef long           TW_INT32;
typedef unsigned char  TW_UINT8;
typedef unsigned short TW_UINT16;
typedef unsigned long  TW_UINT32;
typedef unsigned short TW_BOOL;
typedef HANDLE         TW_HANDLE;
typedef LPVOID         TW_MEMREF;
typedef UINT_PTR       TW_UINTPTR;

/* Strings hold their length plus a terminator, rounded up to an even size. */
typedef char TW_STR32[34];
typedef char TW_STR64[66];
typedef char TW_STR128[130];
typedef char TW_STR255[256];

#pragma pack(push, 2)

typedef struct {
    TW_INT16  Whole;
    TW_UINT16 Frac;
} TW_FIX32, *pTW_FIX32;

typedef struct {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32  Info;
} TW_VERSION, *pTW_VERSION;

typedef struct {
    TW_UINT32  Id;               /* given by the manager */
    TW_VERSION Version;
    TW_UINT16  ProtocolMajor;
    TW_UINT16  ProtocolMinor;
    TW_UINT32  SupportedGroups;  /* DG_ bits and DF_ flags */
    TW_STR32   Manufacturer;
    TW_STR32   ProductFamily;
    TW_STR32   ProductName;
} TW_IDENTITY, *pTW_IDENTITY;

/* ---- capabilities and their containers ------------------------------------ */
typedef struct {
    TW_UINT16 Cap;
    TW_UINT16 ConType;           /* TWON_ */
    TW_HANDLE hContainer;        /* GlobalAlloc handle; the application frees it */
} TW_CAPABILITY, *pTW_CAPABILITY;

/* Item holds values of up to 32 bits; TWTY_ says how to read it. */
typedef struct {
    TW_UINT16 ItemType;
    TW_UINT32 Item;
} TW_ONEVALUE, *pTW_ONEVALUE;

typedef struct {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    TW_UINT8  ItemList[1];       /* NumItems items of ItemType's size */
} TW_ENUMERATION, *pTW_ENUMERATION;

typedef struct {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT8  ItemList[1];
} TW_ARRAY, *pTW_ARRAY;

typedef struct {
    TW_UINT16 ItemType;
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
} TW_RANGE, *pTW_RANGE;

/* ---- session ---------------------------------------------------------------- */
typedef struct {
    TW_BOOL   ShowUI;
    TW_BOOL   ModalUI;
    TW_HANDLE hParent;
} TW_USERINTERFACE, *pTW_USERINTERFACE;

typedef struct {
    TW_MEMREF pEvent;            /* the application's MSG */
    TW_UINT16 TWMessage;         /* MSG_XFERREADY, MSG_CLOSEDSREQ or MSG_NULL */
} TW_EVENT, *pTW_EVENT;

typedef struct {
    TW_UINT16 Count;             /* 0xFFFF: not known (a feeder still loaded) */
    union {
        TW_UINT32 EOJ;
        TW_UINT32 Reserved;
    };
} TW_PENDINGXFERS, *pTW_PENDINGXFERS;

typedef struct {
    TW_UINT16 ConditionCode;     /* TWCC_ */
    union {
        TW_UINT16 Data;
        TW_UINT16 Reserved;
    };
} TW_STATUS, *pTW_STATUS;

/* ---- images ------------------------------------------------------------------- */
typedef struct {
    TW_FIX32  XResolution;
    TW_FIX32  YResolution;
    TW_INT32  ImageWidth;
    TW_INT32  ImageLength;
    TW_INT16  SamplesPerPixel;
    TW_INT16  BitsPerSample[8];
    TW_INT16  BitsPerPixel;
    TW_BOOL   Planar;
    TW_INT16  PixelType;         /* TWPT_ */
    TW_UINT16 Compression;       /* TWCP_ */
} TW_IMAGEINFO, *pTW_IMAGEINFO;

typedef struct {
    TW_UINT32 MinBufSize;
    TW_UINT32 MaxBufSize;
    TW_UINT32 Preferred;
} TW_SETUPMEMXFER, *pTW_SETUPMEMXFER;

typedef struct {
    TW_UINT32 Flags;             /* TWMF_ */
    TW_UINT32 Length;
    TW_MEMREF TheMem;
} TW_MEMORY, *pTW_MEMORY;

typedef struct {
    TW_UINT16 Compression;
    TW_UINT32 BytesPerRow;
    TW_UINT32 Columns;
    TW_UINT32 Rows;
    TW_UINT32 XOffset;
    TW_UINT32 YOffset;
    TW_UINT32 BytesWritten;
    TW_MEMORY Memory;
} TW_IMAGEMEMXFER, *pTW_IMAGEMEMXFER;

/* DG_IMAGE/DAT_PALETTE8: the colours of an 8-bit (or 4-bit) palette image. */
typedef struct {
    TW_UINT8 Index;
    TW_UINT8 Channel1;           /* red for TWPA_RGB */
    TW_UINT8 Channel2;
    TW_UINT8 Channel3;
} TW_ELEMENT8, *pTW_ELEMENT8;

typedef struct {
    TW_UINT16   NumColors;
    TW_UINT16   PaletteType;     /* TWPA_ */
    TW_ELEMENT8 Colors[256];
} TW_PALETTE8, *pTW_PALETTE8;

/* The application fills InfoID of each entry; the source fills the rest.
   An Item of 32 bits or less is held in Item itself. */
typedef struct {
    TW_UINT16 InfoID;            /* TWEI_ */
    TW_UINT16 ItemType;
    TW_UINT16 NumItems;
    union {
        TW_UINT16 ReturnCode;    /* TWRC_SUCCESS, TWRC_INFONOTSUPPORTED, TWRC_DATANOTAVAILABLE */
        TW_UINT16 CondCode;
    };
    TW_UINTPTR Item;
} TW_INFO, *pTW_INFO;

typedef struct {
    TW_UINT32 NumInfos;
    TW_INFO   Info[1];
} TW_EXTIMAGEINFO, *pTW_EXTIMAGEINFO;

#pragma pack(pop)

/* ---- entry points ---------------------------------------------------------- */
typedef TW_UINT16 (WINAPI *DSMENTRYPROC)(pTW_IDENTITY origin, pTW_IDENTITY dest,
    TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
typedef TW_UINT16 (WINAPI *DSENTRYPROC)(pTW_IDENTITY origin,
    TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

typedef TW_HANDLE (WINAPI *DSM_MEMALLOCATEPROC)(TW_UINT32 size);
typedef void      (WINAPI *DSM_MEMFREEPROC)(TW_HANDLE handle);
typedef TW_MEMREF (WINAPI *DSM_MEMLOCKPROC)(TW_HANDLE handle);
typedef void      (WINAPI *DSM_MEMUNLOCKPROC)(TW_HANDLE handle);

#pragma pack(push, 2)
/* DG_CONTROL/DAT_ENTRYPOINT: a TWAIN 2 manager hands this to a 2.x source. */
typedef struct {
    TW_UINT32           Size;    /* sizeof(TW_ENTRYPOINT) */
    DSMENTRYPROC        DSM_Entry;
    DSM_MEMALLOCATEPROC DSM_MemAllocate;
    DSM_MEMFREEPROC     DSM_MemFree;
    DSM_MEMLOCKPROC     DSM_MemLock;
    DSM_MEMUNLOCKPROC   DSM_MemUnlock;
} TW_ENTRYPOINT, *pTW_ENTRYPOINT;
#pragma pack(pop)

/* DG_CONTROL/DAT_CALLBACK and DAT_CALLBACK2 with MSG_REGISTER_CALLBACK: the
   application's entry for the source's events (DAT_NULL), given in state 4.
   The manager calls it with the source as origin, the application as
   destination and RefCon as data, on whatever thread the source signals. */
#pragma pack(push, 2)
typedef struct {
    TW_MEMREF CallBackProc;      /* a DSMENTRYPROC */
    TW_UINT32 RefCon;
    TW_INT16  Message;
} TW_CALLBACK, *pTW_CALLBACK;

typedef struct {
    TW_MEMREF  CallBackProc;
    TW_UINTPTR RefCon;           /* pointer-sized from TWAIN 2.2 on */
    TW_INT16   Message;
} TW_CALLBACK2, *pTW_CALLBACK2;
#pragma pack(pop)

/* ---- data groups and flags in SupportedGroups -------------------------------- */
#define DG_CONTROL  0x0001UL
#define DG_IMAGE    0x0002UL
#define DF_DSM2     0x10000000UL
#define DF_APP2     0x20000000UL
#define DF_DS2      0x40000000UL

/* ---- data argument types ----------------------------------------------------- */
#define DAT_NULL            0x0000
#define DAT_CAPABILITY      0x0001
#define DAT_EVENT           0x0002
#define DAT_IDENTITY        0x0003
#define DAT_PARENT          0x0004
#define DAT_PENDINGXFERS    0x0005
#define DAT_SETUPMEMXFER    0x0006
#define DAT_STATUS          0x0008
#define DAT_USERINTERFACE   0x0009
#define DAT_XFERGROUP       0x000A
#define DAT_CALLBACK        0x0010
#define DAT_CALLBACK2       0x0012
#define DAT_IMAGEINFO       0x0101
#define DAT_IMAGELAYOUT     0x0102
#define DAT_IMAGEMEMXFER    0x0103
#define DAT_IMAGENATIVEXFER 0x0104
#define DAT_PALETTE8        0x0109
#define DAT_EXTIMAGEINFO    0x010B
#define DAT_ENTRYPOINT      0x0403

/* ---- messages ------------------------------------------------------------------ */
#define MSG_NULL            0x0000
#define MSG_GET             0x0001
#define MSG_GETCURRENT      0x0002
#define MSG_GETDEFAULT      0x0003
#define MSG_GETFIRST        0x0004
#define MSG_GETNEXT         0x0005
#define MSG_SET             0x0006
#define MSG_RESET           0x0007
#define MSG_QUERYSUPPORT    0x0008
#define MSG_XFERREADY       0x0101
#define MSG_CLOSEDSREQ      0x0102
#define MSG_CLOSEDSOK       0x0103
#define MSG_DEVICEEVENT     0x0104
#define MSG_OPENDSM         0x0301
#define MSG_CLOSEDSM        0x0302
#define MSG_OPENDS          0x0401
#define MSG_CLOSEDS         0x0402
#define MSG_USERSELECT      0x0403
#define MSG_DISABLEDS       0x0501
#define MSG_ENABLEDS        0x0502
#define MSG_ENABLEDSUIONLY  0x0503
#define MSG_PROCESSEVENT    0x0601
#define MSG_ENDXFER         0x0701
#define MSG_STOPFEEDER      0x0702
#define MSG_REGISTER_CALLBACK 0x0902

/* ---- return codes ---------------------------------------------------------------- */
#define TWRC_SUCCESS          0
#define TWRC_FAILURE          1
#define TWRC_CHECKSTATUS      2
#define TWRC_CANCEL           3
#define TWRC_DSEVENT          4
#define TWRC_NOTDSEVENT       5
#define TWRC_XFERDONE         6
#define TWRC_ENDOFLIST        7
#define TWRC_INFONOTSUPPORTED 8
#define TWRC_DATANOTAVAILABLE 9

/* ---- condition codes --------------------------------------------------------------- */
#define TWCC_SUCCESS          0
#define TWCC_BUMMER           1
#define TWCC_LOWMEMORY        2
#define TWCC_NODS             3
#define TWCC_MAXCONNECTIONS   4
#define TWCC_OPERATIONERROR   5
#define TWCC_BADCAP           6
#define TWCC_BADPROTOCOL      9
#define TWCC_BADVALUE         10
#define TWCC_SEQERROR         11
#define TWCC_BADDEST          12
#define TWCC_CAPUNSUPPORTED   13
#define TWCC_CAPBADOPERATION  14
#define TWCC_CAPSEQERROR      15
#define TWCC_DENIED           16
#define TWCC_PAPERJAM         20
#define TWCC_PAPERDOUBLEFEED  21
#define TWCC_CHECKDEVICEONLINE 23

/* ---- containers ------------------------------------------------------------------ */
#define TWON_ARRAY          3
#define TWON_ENUMERATION    4
#define TWON_ONEVALUE       5
#define TWON_RANGE          6
#define TWON_DONTCARE16     0xFFFF
#define TWON_DONTCARE32     0xFFFFFFFFUL
#define TWON_PROTOCOLMAJOR  2
#define TWON_PROTOCOLMINOR  4

/* ---- item types -------------------------------------------------------------------- */
#define TWTY_INT8    0x0000
#define TWTY_INT16   0x0001
#define TWTY_INT32   0x0002
#define TWTY_UINT8   0x0003
#define TWTY_UINT16  0x0004
#define TWTY_UINT32  0x0005
#define TWTY_BOOL    0x0006
#define TWTY_FIX32   0x0007
#define TWTY_STR32   0x0009
#define TWTY_STR255  0x000C
#define TWTY_HANDLE  0x000F

/* ---- capabilities ---------------------------------------------------------------- */
#define CAP_XFERCOUNT               0x0001
#define ICAP_COMPRESSION            0x0100
#define ICAP_PIXELTYPE              0x0101
#define ICAP_UNITS                  0x0102
#define ICAP_XFERMECH               0x0103
#define CAP_FEEDERENABLED           0x1002
#define CAP_FEEDERLOADED            0x1003
#define CAP_SUPPORTEDCAPS           0x1005
#define CAP_AUTOFEED                0x1007
#define CAP_FEEDPAGE                0x1009
#define CAP_INDICATORS              0x100B
#define CAP_PAPERDETECTABLE         0x100D
#define CAP_UICONTROLLABLE          0x100E
#define CAP_DEVICEONLINE            0x100F
#define CAP_AUTOSCAN                0x1010
#define CAP_DUPLEX                  0x1012
#define CAP_DUPLEXENABLED           0x1013
#define CAP_DOUBLEFEEDDETECTION     0x103F
#define ICAP_XRESOLUTION            0x1118
#define ICAP_YRESOLUTION            0x1119
#define ICAP_PIXELFLAVOR            0x111F
#define ICAP_BITDEPTH               0x112B
#define ICAP_EXTIMAGEINFO           0x112F
#define ICAP_PATCHCODEDETECTIONENABLED 0x113F

/* MSG_QUERYSUPPORT answer bits */
#define TWQC_GET         0x0001
#define TWQC_SET         0x0002
#define TWQC_GETDEFAULT  0x0004
#define TWQC_GETCURRENT  0x0008
#define TWQC_RESET       0x0010

/* ---- capability values --------------------------------------------------------------- */
/* ICAP_XFERMECH */
#define TWSX_NATIVE  0
#define TWSX_FILE    1
#define TWSX_MEMORY  2
/* ICAP_PIXELTYPE */
#define TWPT_BW      0
#define TWPT_GRAY    1
#define TWPT_RGB     2
#define TWPT_PALETTE 3
/* TW_PALETTE8 PaletteType */
#define TWPA_RGB     0
#define TWPA_GRAY    1
/* ICAP_PIXELFLAVOR */
#define TWPF_CHOCOLATE 0         /* zero pixel is black */
#define TWPF_VANILLA   1
/* ICAP_COMPRESSION */
#define TWCP_NONE    0
/* ICAP_UNITS */
#define TWUN_INCHES  0
/* CAP_DUPLEX */
#define TWDX_NONE       0
#define TWDX_1PASSDUPLEX 1
#define TWDX_2PASSDUPLEX 2
/* CAP_DOUBLEFEEDDETECTION (an array of the methods in use; empty: off) */
#define TWDF_ULTRASONIC 0
#define TWDF_BYLENGTH   1
#define TWDF_INFRARED   2
/* TW_MEMORY Flags */
#define TWMF_APPOWNS 0x0001
#define TWMF_DSMOWNS 0x0002
#define TWMF_DSOWNS  0x0004
#define TWMF_POINTER 0x0008
#define TWMF_HANDLE  0x0010

/* ---- extended image information ---------------------------------------------------------- */
#define TWEI_PATCHCODE 0x1212
/* TWEI_PATCHCODE values */
#define TWPCH_PATCH1 0
#define TWPCH_PATCH2 1
#define TWPCH_PATCH3 2
#define TWPCH_PATCH4 3
#define TWPCH_PATCH6 4
#define TWPCH_PATCHT 5

/* ---- identity values ---------------------------------------------------------------------- */
#define TWLG_ENGLISH_USA 13
#define TWCY_USA         1

/* An identity of this project's (the adapter's as an application, the
 * simulated source's): version 1.0, US English, this protocol.  The Id is
 * the manager's and is left as it is. */
static inline void TwainFillIdentity(TW_IDENTITY *id, const char *info, TW_UINT32 groups,
                                     const char *manufacturer, const char *family,
                                     const char *product)
{
    TW_UINT32 keep = id->Id;
    ZeroMemory(id, sizeof *id);
    id->Id = keep;
    id->Version.MajorNum = 1;
    id->Version.MinorNum = 0;
    id->Version.Language = TWLG_ENGLISH_USA;
    id->Version.Country = TWCY_USA;
    lstrcpynA(id->Version.Info, info, sizeof id->Version.Info);
    id->ProtocolMajor = TWON_PROTOCOLMAJOR;
    id->ProtocolMinor = TWON_PROTOCOLMINOR;
    id->SupportedGroups = groups;
    lstrcpynA(id->Manufacturer, manufacturer, sizeof id->Manufacturer);
    lstrcpynA(id->ProductFamily, family, sizeof id->ProductFamily);
    lstrcpynA(id->ProductName, product, sizeof id->ProductName);
}

#ifdef __cplusplus
}
#endif

#endif
