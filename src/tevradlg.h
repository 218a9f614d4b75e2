/*
 * tevradlg.h - the numbers the code and tevra.rc share: control ids of the
 * two dialog templates, the system-menu command, and the string table ids.
 * Plain #defines only, so the resource compiler reads this file too.
 */
#ifndef TEVRADLG_H
#define TEVRADLG_H

/* ---- "TEVRASHEETDLG" ---------------------------------------------------- */
#define IDC_NEXTPAGEGROUP       101   /* group box "Next Page" */
#define IDC_OPTIONSGROUP        102   /* group box "Scanning Options", the collapsible part */
#define IDC_FRONT               103   /* radio: front of the next sheet */
#define IDC_BACK                104   /* radio: back of the next sheet */
#define IDC_PAGECOUNTGROUP      105   /* group box "Page Count" */
#define IDC_PREPARELABEL        106   /* "Prepare Scanner:" */
#define IDC_SCANNERFRAME        107   /* grey frame around the scanner name */
#define IDC_SCANNERNAME         108
#define IDC_PAPERSOURCELABEL    109
#define IDC_PAPERSOURCE         110   /* drop-down list */
#define IDC_CONTINUE            111   /* default button */
#define IDC_ALLSHEETS           112   /* radio */
#define IDC_NUMPAGES            113   /* radio */
#define IDC_BATCHDETECTLABEL    114
#define IDC_BATCHDETECT         115   /* drop-down list */
#define IDC_SCANAHEAD           116   /* check box */
#define IDC_STOPSCANNING        117
#define IDC_BATCHNUMBERLABEL    118
#define IDC_PAGECOUNT           119   /* edit box */
#define IDC_HELPBUTTON          120
#define IDC_BATCHNUMBER         121
#define IDC_STATEREF            122   /* hidden; stays empty: the state lives in the window's own data */
#define IDC_STOPALT             123   /* no control: a second Stop command */
#define IDC_OPTIONS             124   /* "&Options >>" */
#define IDC_STACKRATEUNIT       125   /* "IPM" beside 126 */
#define IDC_STACKRATE           126
#define IDC_OVERALLRATEUNIT     127   /* "IPM" beside 128 */
#define IDC_OVERALLRATE         128
#define IDC_STACKRATELABEL      129
#define IDC_OVERALLRATELABEL    130

/* ---- "TEVRAERRORDLG" ---------------------------------------------------- */
#define IDC_ERRFRAME            201   /* grey frame around the message */
#define IDC_ERRRETRY            202   /* Retry or Rescan: ends with 4 */
#define IDC_ERRIGNORE           203   /* Ignore or Continue: ends with 5 */
#define IDC_ERRCANCEL           204   /* ends with 2 */
#define IDC_ERRTEXT             205   /* the message */

/* System-menu item of the sheet dialog: the About box. */
#define IDM_ABOUT               206

/* ---- String table ------------------------------------------------------- */
#define IDS_VERSION             128   /* "TEVRA Version " and the file version */
#define IDS_LEGAL               130   /* legal notice line */
#define IDS_DIALOG_FAILED       1011
#define IDS_INVALID_PARAMETER   1012
#define IDS_DRIVER_FAILURE      1013
#define IDS_EXTRA_PAGES         1014
#define IDS_MISSING_PAGES       1015
#define IDS_NO_MEMORY           1016
#define IDS_NO_PARENT_WINDOW    1017
#define IDS_UNKNOWN_TAG         1018
#define IDS_COUNT_NOT_NUMBER    1019
#define IDS_COUNT_RANGE         1020
#define IDS_REMOVE_PAGES        1021
#define IDS_UNKNOWN_ERROR       1022
#define IDS_ADD_PAGES           1023
#define IDS_SAVE_FAILED         1024
#define IDS_LOAD_FAILED         1025
#define IDS_COUNT_EVEN          1026
#define IDS_SOURCE_UNKNOWN      1027  /* the paper source could not be read */
#define IDS_BACKS_ONE_SIDE      1028  /* a backs pass on a double-sided source */
#define IDS_BACK_BATCH          1998  /* "%d" sheet, "%d" batch */
#define IDS_FRONT_BATCH         1999  /* "%d" sheet, "%d" batch */
#define IDS_COUNT_CAPTION       2001
#define IDS_FRONT               2002  /* "%d" sheet */
#define IDS_BACK                2003  /* "%d" sheet */
#define IDS_START_SCANNING      2005
#define IDS_SOURCE_CAPTION      2006
#define IDS_CANCEL              2007
#define IDS_IGNORE              2008
#define IDS_RESCAN              2009
#define IDS_RETRY               2010
#define IDS_CONTINUE            2011
#define IDS_PAGE_STATE_SECTION  2012  /* default INI section of the page state */
#define IDS_OPTIONS_SECTION     2013  /* default INI section of the options */
#define IDS_FLATBED             2014
#define IDS_FEEDER_SINGLE       2015
#define IDS_FEEDER              2016
#define IDS_FEEDER_DOUBLE       2017
#define IDS_TRANSPARENCY        2018
#define IDS_AUTOMATIC           2019
#define IDS_DETECT_NONE         2030  /* batch detection, driver value 0 */
#define IDS_DETECT_SCAN_CONTINUE 2031 /* value 1 */
#define IDS_DETECT_SKIP_CONTINUE 2032 /* value 2 */
#define IDS_DETECT_SCAN_STOP    2033  /* value 3 */
#define IDS_DETECT_SKIP_STOP    2034  /* value 4 */
#define IDS_DETECT_SKIP_CONTINUE5 2035 /* value 5, same text as value 2 */
#define IDS_DETECT_SKIP_STOP6   2036  /* value 6, same text as value 4 */

#endif
