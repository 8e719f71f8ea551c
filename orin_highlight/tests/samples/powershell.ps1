<#
.SYNOPSIS
Greets people.
#>
param([string]$Name = "world")

# Greet several times
function Get-Greeting {
    param([int]$Times)
    $text = "Hello, $Name! `n$(Get-Date)"
    return $text * $Times
}

$count = 0x10
if ($count -gt 3 -and $true) {
    Write-Output (Get-Greeting -Times 2) 'single'
}
