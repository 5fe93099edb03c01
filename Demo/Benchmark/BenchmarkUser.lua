-- The benchmark's user AI model: moves the user into the benchmark scene as
-- soon as the application package is there to do it.
--@ variable enteredScene boolean false

function BenchmarkUser.onInit ( )
    if application and application.setCurrentUserScene then
        this.enteredScene ( application.setCurrentUserScene ( "Benchmark" ) )
    end
end
