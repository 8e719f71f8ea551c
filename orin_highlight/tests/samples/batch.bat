@echo off
REM Build script
:: another comment
setlocal
set NAME="world"
if exist build\ (echo Building %NAME%) else goto :missing
for %%f in (*.txt) do echo %%f
call :greet 42
exit /b 0
:greet
echo Hello %1
